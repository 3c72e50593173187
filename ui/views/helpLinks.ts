// Reference links of the About view.

export interface HelpLink {
  text: string;
  url: string;
}

export const documentLinks: readonly HelpLink[] = [
  {
    text: 'Le plan de récolement décennal (Ministère de la Culture)',
    url: 'https://www.culture.gouv.fr/Thematiques/Musees/Pour-les-professionnels/Conserver-et-gerer-les-collections/Le-recolement-des-collections',
  },
  {
    text: 'Informatisation réglementaire des collections (Ministère de la Culture)',
    url: 'https://www.culture.gouv.fr/Thematiques/Musees/Pour-les-professionnels/Conserver-et-gerer-les-collections/Informatiser-les-collections',
  },
  {
    text: 'Récolement (Wikipédia)',
    url: 'https://fr.wikipedia.org/wiki/R%C3%A9colement',
  },
];

export const collectiveAccessLink: HelpLink = {
  text: 'collectiveaccess.org',
  url: 'https://collectiveaccess.org/',
};

export const makerLink: HelpLink = {
  text: 'altrevia.fr',
  url: 'https://www.altrevia.fr/',
};
